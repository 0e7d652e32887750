#!/usr/bin/env bash
# Installs what the build and the tests need (Debian 12, as root), skipping what is there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake pkg-config git zlib1g-dev libdraco-dev rapidjson-dev
          libassimp-dev assimp-utils assimp-testmodels libpugixml-dev libeigen3-dev
          googletest libgtest-dev libgmock-dev clang libclang-rt-14-dev clang-format time)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js and npm may come from another Debian package set; only add them when absent.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The glTF validator (and the second reader used by the tests), pinned by the lock file.
if [ ! -d tools/validator/node_modules/gltf-validator ]; then
  (cd tools/validator && npm ci --no-audit --no-fund --silent)
fi
