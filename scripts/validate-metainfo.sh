#!/usr/bin/env bash
# Validates Rovelin's AppStream metainfo: ./scripts/validate-metainfo.sh FILE
# Offline (no screenshot or URL is fetched). The component id is the desktop
# entry's (rovelin), not reverse-DNS, and there is no homepage to name:
# those two remarks are taken as notes.
set -euo pipefail
# One --override of comma-separated tags: AppStream 1.0 keeps only the last
# of several.
overrides=cid-desktopapp-is-not-rdns=info
# AppStream 1.0 (Debian 13) asks for a homepage; 0.16 (Debian 12) knows no
# such remark and refuses to override it.
probe=$(appstreamcli validate --no-net --override=url-homepage-missing=info "$1" 2>&1 || true)
case "$probe" in
  *"is not recognized"*) ;;
  *) overrides+=,url-homepage-missing=info ;;
esac
exec appstreamcli validate --no-net --override="$overrides" "$1"
