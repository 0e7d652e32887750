#!/usr/bin/env bash
# Set-up, build, and one conversion of the example scene shipped in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
mkdir -p build/example
set -x
./build/kestrune -i examples/avatar.fbx -m build/example/avatar.json -g build/example/avatar.glb \
  -a build/example/avatar_anim.json --manifest build/example/manifest.json --pretty-print
