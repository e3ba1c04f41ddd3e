# bash completion for zarkon: commands, their options, and the values that the system
# knows (display ids, microphone and camera ids, media types, paths). The commands and
# options come from the program's own help, so they follow it.

_zarkon_commands()
{
    "$1" --help 2>/dev/null | awk '/^Commands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { on = 0 }'
}

_zarkon_options()
{
    "$1" "$2" --help 2>/dev/null | grep -oE '^  (-[a-zA-Z], )?--[a-z][a-z-]*' | grep -oE -- '--[a-z][a-z-]*'
}

_zarkon()
{
    local program=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} prev=""
    (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD-1]}
    local IFS=$'\n'
    COMPREPLY=()
    if (( COMP_CWORD == 1 )); then
        COMPREPLY=($(compgen -W "$(_zarkon_commands "$program")"$'\n'"--help"$'\n'"--version" -- "$cur"))
        return 0
    fi
    local command=${COMP_WORDS[1]}
    case $prev in
        --display)
            COMPREPLY=($(compgen -W "$("$program" displays 2>/dev/null | cut -f1)" -- "$cur"))
            return 0 ;;
        --mic)
            COMPREPLY=($(compgen -W "$("$program" devices 2>/dev/null | awk -F '\t' '$1 == "microphone" { print $2 }')" -- "$cur"))
            return 0 ;;
        --webcam)
            COMPREPLY=($(compgen -W "$("$program" devices 2>/dev/null | awk -F '\t' '$1 == "camera" { print $2 }')" -- "$cur"))
            return 0 ;;
        --type)
            COMPREPLY=($(compgen -W $'image\naudio\nvideo' -- "$cur"))
            return 0 ;;
        --output)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            return 0 ;;
        --fps)
            COMPREPLY=($(compgen -W $'15\n20\n30\n50\n60\n29.97\n59.94' -- "$cur"))
            return 0 ;;
        --region | --bitrate | --sample-rate | --seconds | --pause-at | --resume-at)
            return 0 ;;
    esac
    COMPREPLY=($(compgen -W "$(_zarkon_options "$program" "$command")" -- "$cur"))
    return 0
}

complete -F _zarkon zarkon
