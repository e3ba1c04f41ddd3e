#!/usr/bin/env bash
# Installs what is missing, builds Zarkon (Release) and starts it.
# Arguments are passed to zarkon (for instance: ./run.sh displays).
#   ./run.sh install   builds and installs into ~/.local (no root needed): the program, its
#                      framework, the menu entry, the icon, the manual page and the completion.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh build
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARKON_BUILD_TESTS=OFF -DZARKON_BUILD_BENCH=OFF >/dev/null
cmake --build build/release

if [[ "${1:-}" == "install" ]]; then
  prefix="$HOME/.local"
  cmake --install build/release --prefix "$prefix"
  # Menus and icon themes pick new entries up sooner with their caches renewed.
  command -v update-desktop-database >/dev/null && update-desktop-database -q "$prefix/share/applications" || true
  command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t -f "$prefix/share/icons/hicolor" || true
  case ":$PATH:" in
    *":$prefix/bin:"*) ;;
    *) echo "note: $prefix/bin is not on PATH; the menu entry starts 'zarkon' from there once it is" ;;
  esac
  echo "Installed into $prefix: start it from the menu (Zarkon) or with 'zarkon'."
  exit 0
fi
exec build/release/bin/zarkon "$@"
