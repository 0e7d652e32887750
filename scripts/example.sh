#!/usr/bin/env bash
# Set-up, build, and one conversion of the example scene shipped in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
mkdir -p build/example
if [ ! -f examples/avatar.fbx ]; then
  # Until the example scene and its reader are in the tree there is nothing to convert.
  ./build/kestrune --help
  echo
  echo "Not converting: examples/avatar.fbx is not there yet, and this build cannot read"
  echo "FBX, DAE, 3DS, OBJ, DXF, GLB or glTF inputs yet (their readers are still placeholders)."
  exit 0
fi
set -x
./build/kestrune -i examples/avatar.fbx -m build/example/avatar.json -g build/example/avatar.glb \
  -a build/example/avatar_anim.json --manifest build/example/manifest.json --pretty-print
