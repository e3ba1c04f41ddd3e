#!/usr/bin/env bash
# Writes the zarkon(1) manual page from the program's own help texts, so the two never
# disagree. Usage: make-man.sh ZARKON_BINARY OUTPUT_FILE
set -euo pipefail
zarkon=$1
out=$2
# The help needs no display, sound server or user folders; keep the build user's out of it.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
run() {
  # A sanitizer build must not fail the build over what the toolkit keeps until exit.
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} \
  env -u DISPLAY HOME="$scratch" XDG_CONFIG_HOME="$scratch" XDG_DATA_HOME="$scratch" \
      XDG_CACHE_HOME="$scratch" XDG_STATE_HOME="$scratch" "$zarkon" "$@"
}

# Help text in, roff out. Section titles ("Options:") become bold paragraph heads; option
# lines become tagged paragraphs; other indented blocks are kept as they are laid out.
to_roff() {
  awk '
    function esc(s) { gsub(/\\/, "\\e", s); if (s ~ /^[.\047]/) s = "\\&" s; return s }
    function flag(s) { gsub(/-/, "\\-", s); return s }
    function endblock() { if (inblock) { print ".fi"; inblock = 0 } }
    /^Usage: / { next }
    /^[A-Z][A-Za-z ]*:$/ { endblock(); para = 0; print ".PP"; print "\\fB" esc($0) "\\fR"; mode = ($0 == "Options:") ? "options" : "block"; next }
    /^$/ { endblock(); if (mode != "text") { mode = "text"; print ".PP" } else if (!para) print ".PP"; para = 1; next }
    { para = 0 }
    mode == "options" && /^  -/ {
      line = $0; sub(/^ +/, "", line)
      split(line, parts, /  +/)
      head = parts[1]; rest = substr(line, length(head) + 1); sub(/^ +/, "", rest)
      gsub(/<[^>]+>/, "\\fI&\\fR", head)
      print ".TP"; print "\\fB" flag(head) "\\fR"; if (rest != "") print esc(rest); next
    }
    mode == "options" { line = $0; sub(/^ +/, "", line); print esc(line); next }
    mode == "block" || /^  / { if (!inblock) { print ".nf"; inblock = 1 } print esc($0); next }
    { endblock(); print esc($0) }
    END { endblock() }
  ' mode=text
}

main_help=$(run --help)
commands=$(awk '/^Commands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { on = 0 }' <<<"$main_help")
version=$(run --version | awk '{ print $2 }')

{
  echo '.TH ZARKON 1 "" "zarkon '"$version"'" "User Commands"'
  echo '.SH NAME'
  echo 'zarkon \- record the screen, the microphone or a camera on an X11 desktop'
  echo '.SH SYNOPSIS'
  echo '.B zarkon'
  echo '.RI [ command " [" options ]]'
  echo '.SH DESCRIPTION'
  to_roff <<<"$main_help"
  echo '.SH COMMANDS'
  for command in $commands; do
    echo ".SS \"zarkon $command\""
    run "$command" --help | to_roff
  done
  echo '.SH FILES'
  echo '.TP'
  echo '.I ~/.local/state/io.zarkon.Zarkon/zarkon.log'
  echo "the engine's log, earlier ones beside it as zarkon.log.1 to zarkon.log.5"
  echo '.TP'
  echo '.I ~/.local/share/io.zarkon.Zarkon/capture_V1.db'
  echo 'the library of recorded media'
  echo '.TP'
  echo '.I ~/.config/io.zarkon.Zarkon/settings.ini'
  echo 'the stored settings'
} >"$out.tmp"
mv "$out.tmp" "$out"
