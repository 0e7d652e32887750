#!/usr/bin/env bash
# Set-up, build, and one conversion of the example scene shipped in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
mkdir -p build/example
set -x
# JSON documents (model, take, scene metadata) and the manifest, indented.
./build/kestrune -i examples/avatar.fbx -m build/example/avatar.json -a build/example/avatar_anim.json \
  -g build/example/avatar_scene.json --manifest build/example/manifest.json --pretty-print true
# The same avatar as one GLB file (hierarchy, placeholder meshes, take with morph weights).
./build/kestrune -i examples/avatar.fbx -o build/example/avatar.glb
