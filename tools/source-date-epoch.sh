#!/usr/bin/env bash
# Prints the time of packaging/changelog's latest entry in seconds since 1970 (UTC): the release
# files' one time stamp (SOURCE_DATE_EPOCH), so that the same sources give the same bytes
# whenever and wherever they are built. The entry's trailer line holds it:
#    -- NAME <MAIL>  Sat, 26 Dec 2026 12:00:00 +0000
set -euo pipefail
changelog=${1:-$(cd "$(dirname "$0")/.." && pwd)/packaging/changelog}
stamp=$(sed -n 's/^ -- .*>  \(.*\)$/\1/p' "$changelog" | head -1)
[ -n "$stamp" ] || { echo "source-date-epoch: no entry's trailer line in $changelog" >&2; exit 1; }
date -u -d "$stamp" +%s
