#!/usr/bin/env bash
# Builds the Debian package (scripts/build-deb.sh), installs it on this machine with apt-get, and
# uses what it installed as a user would: quillane-cut on a photo, the window Corvella on a
# virtual X server, the Python module from Debian's /usr/bin/python3 (its mask and cut-out
# against the installed tool's on the same marks). Then purges the package and checks that every
# file it installed is gone, with no directory of its own left behind.
# Needs root (or sudo). The photo is ../shared/photos/skimage_astronaut.png beside the
# repository; without it a generated picture stands in.
set -euo pipefail
cd "$(dirname "$0")/.."
repository=$PWD
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

package=$(scripts/build-deb.sh)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-package: FAILED: $*" >&2; exit 1; }
step() { echo "== $*"; }

if dpkg-query -W -f='${Status}' quillane 2>/dev/null | grep -q 'install ok installed'; then
  step "purging the quillane package installed before"
  $sudo apt-get purge -y quillane
fi

step "installing $package"
$sudo apt-get install -y "$package"
dpkg-query -L quillane | sort > "$work/installed-files"
echo "$(wc -l < "$work/installed-files") paths installed"
for program in /usr/bin/quillane-cut /usr/bin/Corvella; do
  [ "$(dpkg-query -S "$program" | cut -d: -f1)" = quillane ] || fail "$program is not the package's"
done
man -w quillane-cut > /dev/null || fail "man finds no page for quillane-cut"
man -w Corvella > /dev/null || fail "man finds no page for Corvella"
desktop-file-validate /usr/share/applications/org.example.quillane.desktop ||
  fail "the installed desktop entry is not valid"

# Everything below runs outside the repository, so that nothing of the build tree is found.
cd "$work"
photo=$repository/../shared/photos/skimage_astronaut.png
if [ -f "$photo" ]; then
  step "photo: $photo"
  cp "$photo" photo.png
else
  step "no $photo: a generated picture stands in"
fi
# The marks (1 object, 2 background) as a grey image both the tool and the module read, and the
# stand-in picture where there is no photo.
env -u PYTHONPATH /usr/bin/python3 - <<'PYTHON'
import os
import numpy as np
from PIL import Image

if not os.path.exists("photo.png"):
    y, x = np.mgrid[0:240, 0:320]
    disc = np.hypot(x - 160, y - 120) < 70
    noise = np.random.default_rng(1).integers(-6, 7, size=(240, 320, 3))
    picture = np.where(disc[..., None], [230, 140, 40], [30, 60, 160]) + noise
    Image.fromarray(np.clip(picture, 0, 255).astype(np.uint8)).save("photo.png")
height, width = np.asarray(Image.open("photo.png")).shape[:2]
marks = np.zeros((height, width), np.uint8)
if (width, height) == (512, 512):      # the astronaut: the helmet is the object
    marks[60:130, 180:260] = 1
else:                                  # the stand-in: the disc
    marks[110:130, 150:170] = 1
marks[:8, :] = 2
marks[:, :8] = 2
marks[:, -8:] = 2
Image.fromarray(marks, mode="L").save("marks.png")
PYTHON

step "the installed quillane-cut"
/usr/bin/quillane-cut --version
/usr/bin/quillane-cut photo.png marks.png --mask tool-mask.png --cutout tool-cutout.png \
  --fill '#ffffff' tool-white.jpg --region-map tool-regions.bin
for output in tool-mask.png tool-cutout.png tool-white.jpg tool-regions.bin; do
  [ -s "$output" ] || fail "quillane-cut wrote no $output"
done

step "the installed module from /usr/bin/python3"
env -u PYTHONPATH /usr/bin/python3 - <<'PYTHON'
import numpy as np
from PIL import Image

import quillane

assert quillane.__file__.startswith("/usr/lib/python3/dist-packages/quillane/"), quillane.__file__
image = np.asarray(Image.open("photo.png").convert("RGB"))
marks = np.asarray(Image.open("marks.png"))
cutout = quillane.Cutout(image)
mask = cutout.select(marks)
tool_mask = np.asarray(Image.open("tool-mask.png").convert("L"))
assert 0 < np.count_nonzero(tool_mask) < tool_mask.size, "the tool selected all or nothing"
assert np.array_equal(mask, tool_mask), "the module's mask differs from quillane-cut's"
tool_cutout = np.asarray(Image.open("tool-cutout.png").convert("RGBA"))
assert np.array_equal(cutout.cutout(), tool_cutout), "the cut-outs differ"
regions = np.fromfile("tool-regions.bin", "<i4").reshape(mask.shape)
assert np.array_equal(cutout.regions(), regions), "the region maps differ"
print(f"quillane {quillane.__version__} from {quillane.__file__}: "
      f"{np.count_nonzero(mask)} of {mask.size} pixels selected, as quillane-cut selects them")
PYTHON

step "the installed Corvella on a virtual X server"
cat > window.sh <<'WINDOW'
set -u
QT_QPA_PLATFORM=xcb /usr/bin/Corvella photo.png > corvella.log 2>&1 &
corvella=$!
trap 'kill $corvella 2>/dev/null' EXIT
for _ in $(seq 120); do
  if window=$(xdotool search --onlyvisible --name 'Quillane$' 2>/dev/null | head -n 1) &&
     [ -n "$window" ]; then
    xwininfo -id "$window" | grep -E 'Window id|Width|Height'
    sleep 2
    kill -0 $corvella || exit 1   # still running with the photo opened
    exit 0
  fi
  sleep 0.5
done
exit 1
WINDOW
if ! xvfb-run -a -s "-screen 0 1280x800x24" bash window.sh; then
  cat corvella.log >&2
  fail "Corvella's window did not appear"
fi

step "purging the package"
$sudo apt-get purge -y quillane
if dpkg-query -W -f='${Status}' quillane 2>/dev/null | grep -q 'installed'; then
  fail "quillane is still installed"
fi
left=0
while IFS= read -r path; do
  [ "$path" = "/." ] && continue
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    # A directory may stay only while another package owns it too.
    if ! dpkg-query -S "$path" > /dev/null 2>&1; then
      echo "left behind: directory $path" >&2
      left=1
    fi
  elif [ -e "$path" ] || [ -L "$path" ]; then
    echo "left behind: $path" >&2
    left=1
  fi
done < "$work/installed-files"
if ldconfig -p | grep -q libmirrask; then
  echo "left behind: libmirrask in the dynamic loader's cache" >&2
  left=1
fi
[ "$left" -eq 0 ] || fail "the purge left files behind"
echo "check-package: the package installs, runs and purges cleanly"
