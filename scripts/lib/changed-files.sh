# Shared by check-format and check-tidy: which C++ files a check covers.
# cxx_files tree     every tracked or new .cpp/.hpp under src tests bench fuzz
# cxx_files changed  those changed (committed, staged, unstaged or new) since the
#                    merge base with ${HOSTPULSE_BASE:-main}

cxx_roots=(src tests bench fuzz)

cxx_files() {
  local scope=$1
  if [ "$scope" = tree ]; then
    { git ls-files -- "${cxx_roots[@]}"; git ls-files --others --exclude-standard -- "${cxx_roots[@]}"; } |
      grep -E '\.(cpp|hpp)$' | sort -u | while read -r f; do [ -f "$f" ] && echo "$f"; done
    return
  fi
  local base_branch=${HOSTPULSE_BASE:-main} base
  if ! base=$(git merge-base HEAD "$base_branch" 2>/dev/null); then
    echo "changed-files: no merge base with '$base_branch'; set HOSTPULSE_BASE" >&2
    return 2
  fi
  { git diff --name-only --diff-filter=ACMR "$base" -- "${cxx_roots[@]}"
    git ls-files --others --exclude-standard -- "${cxx_roots[@]}"; } |
    grep -E '\.(cpp|hpp)$' | sort -u | while read -r f; do [ -f "$f" ] && echo "$f"; done
}
