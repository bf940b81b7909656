#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Remuxel need.
# Only what is missing is installed; `apt-get update` runs once, and only then.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config ccache lld
  libgtest-dev libgmock-dev
  nlohmann-json3-dev
  ffmpeg sox mediainfo mkvtoolnix poppler-utils
  xvfb xauth fonts-noto-cjk
  libssl-dev openssl python3
  libtinyxml-dev qt6-base-dev libxml2-utils
  libopus-dev libspandsp-dev libbcg729-dev
  qt6-translations-l10n qt6-l10n-tools xdotool faketime openbox x11-utils
  # GStreamer: a player the tests judge outputs by, and the muxers that make sources of
  # scripts/compare-outputs.sh --wide: tsdemux, mpegtsmux, mpegpsmux, h264parse, h265parse and
  # mpegvideoparse (bad), flvmux, qtmux, splitmuxsink, aacparse and mpegaudioparse (good), gst-launch-1.0 and
  # gst-inspect-1.0 (tools).
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly
  # VLC's muxers for the same script: cvlc (vlc-bin), and in vlc-plugin-base the TS demuxer, the
  # H.264 and AAC packetizers, the stream output and the ts, ps, mp4 and asf muxers.
  vlc-bin vlc-plugin-base
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
