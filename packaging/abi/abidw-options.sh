# shellcheck shell=bash
# The options every ABI representation of the library is made with, the
# baseline's and a build's alike: only the types the public headers declare,
# and no path, location or architecture detail that would differ between
# machines and folders.
# shellcheck disable=SC2034 # used by the scripts that source this file
CVCLIENTCFG_ABIDW_OPTIONS=(--drop-private-types --no-corpus-path --no-comp-dir-path --no-show-locs --type-id-style hash)
