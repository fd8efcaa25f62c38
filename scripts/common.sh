# Shared by the build and test scripts: where things go and how CMake is called.
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VANTOREL_BUILD_DIR:-$repo_root/build}"
jobs="${VANTOREL_JOBS:-$(nproc)}"

if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
    echo "$(basename "$0"): VANTOREL_JOBS must be a positive whole number, not '$jobs'" >&2
    exit 1
fi

if [ -e "$build_dir" ] && [ ! -d "$build_dir" ]; then
    echo "$(basename "$0"): the build folder '$build_dir' (VANTOREL_BUILD_DIR) is a file" >&2
    exit 1
fi

configure() {
    local dir="$1"; shift
    local launcher=()
    if command -v ccache >/dev/null 2>&1; then
        launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$repo_root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "$@"
}
