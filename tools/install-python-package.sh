#!/usr/bin/env bash
# Makes a virtual environment from Debian's own Python 3 (/usr/bin/python3, whatever python3
# comes first on PATH: a pyenv or conda one lacks Debian's pybind11, pandas and matplotlib)
# and installs the package of python/ into it, offline. Installs the Debian packages it needs
# when missing (tools/deps.sh python). Usage: install-python-package.sh [VENV] (default: venv)
set -euo pipefail
venv=${1:-venv}
case "$venv" in -*) echo "usage: install-python-package.sh [VENV]" >&2; exit 2 ;; esac
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/deps.sh" python
python=/usr/bin/python3
[ -x "$python" ] || { echo "install-python-package.sh: Debian's $python is missing" >&2; exit 1; }
"$python" -m venv --system-site-packages "$venv"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$venv/bin/pip" install --no-build-isolation --no-index "$root/python" >"$log" 2>&1 || { cat "$log"; exit 1; }
echo "installed the Python package varisp into $venv (run $venv/bin/python)"
