#!/usr/bin/env bash
# Validates Rovelin's AppStream metainfo: ./scripts/validate-metainfo.sh FILE
# Offline (no screenshot or URL is fetched). The component id is the desktop
# entry's (rovelin), not reverse-DNS: that one remark is taken as a note.
set -euo pipefail
exec appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info "$1"
