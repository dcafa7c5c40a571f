#!/bin/sh
# Starts the installed program, which lives in its own folder lib/vistomar/ beside bin/.
here=$(dirname "$(readlink -f "$0")")
exec "$here/../lib/vistomar/vistomar" "$@"
