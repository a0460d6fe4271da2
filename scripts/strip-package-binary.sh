#!/bin/sh
# The strip the package's install runs: as Debian strips its own packages, the compiler's
# name and version (.comment, .note) go with the symbols.
exec strip --remove-section=.comment --remove-section=.note "$@"
