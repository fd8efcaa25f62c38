#!/usr/bin/env bash
# Installs what is needed, builds the plug-ins and the renderer, and renders the
# built-in demo through the plug-in.
set -euo pipefail
source "$(dirname "$0")/common.sh"

bash "$repo_root/scripts/install-deps.sh"
configure "$build_dir" -DVANTOREL_BUILD_TESTS=OFF -DVANTOREL_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" --parallel "$jobs" --target Vantorel_VST3 Vantorel_LV2 Vantorel_Standalone vantorel-render

artefacts="$build_dir/Vantorel_artefacts/Release"
demo_dir="$repo_root/out"
mkdir -p "$demo_dir"
"$build_dir/tools/vantorel-render" --demo-dry "$demo_dir/demo-dry.wav" -o "$demo_dir/demo-vantorel.wav"

cat <<MSG

Built:
  VST3 plug-in:    $artefacts/VST3/Vantorel.vst3
  LV2 plug-in:     $artefacts/LV2/Vantorel.lv2
  Standalone app:  $artefacts/Standalone/Vantorel
  Renderer:        $build_dir/tools/vantorel-render
Demo rendered:
  dry input:       $demo_dir/demo-dry.wav
  through Vantorel: $demo_dir/demo-vantorel.wav
Install for your user:  cp -r "$artefacts/VST3/Vantorel.vst3" ~/.vst3/  and  cp -r "$artefacts/LV2/Vantorel.lv2" ~/.lv2/
MSG
