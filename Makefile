# make run     install what is missing, build, start the window
# make test    install what is missing, build, run every test
# make check   make test and make lint: what CI runs but for the packages,
#              the sanitizers and fuzzing (.ci/run runs it all)
# make format  clang-format every C++ file in place
# make web   the page in $(BUILD)/web/site, and as one file rodtherm.html there;
#            make serve shows it on 127.0.0.1

BUILD ?= build
JOBS ?= $(shell nproc)
PYTHON ?= /usr/bin/python3

.PHONY: all deps configure build test check lint format run screenshot docs package web serve page-screenshot clean

all: build

deps:
	@sh scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

run: build
	$(BUILD)/src/rodtherm

# The C++ format, the Python (pyflakes) and the shell scripts (shellcheck),
# on the files git tracks.
lint: deps
	git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror
	git ls-files '*.py' | xargs pyflakes3
	git ls-files '*.sh' .ci/run | xargs shellcheck

check: test lint

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

# Remakes the pictures of the window, without a display: the README's at 1x,
# the metainfo's at 2x (app stores want at least 624x351). After a change in
# size, update width and height in data/org.rodtherm.Rodtherm.metainfo.xml.in.
screenshot: build
	QT_QPA_PLATFORM=offscreen $(BUILD)/tools/rodtherm-screenshot docs/screenshot.png
	QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 $(BUILD)/tools/rodtherm-screenshot docs/main-window.png

# Remakes the README's pictures of radial profiles and of a Monte Carlo study.
docs: build
	PYTHONPATH=$(BUILD)/src/python $(PYTHON) examples/profile.py --output docs
	PYTHONPATH=$(BUILD)/src/python $(PYTHON) examples/uncertainty.py --no-progress --output docs

# The .debs rodtherm-cli (no Qt), rodtherm (the window) and python3-rodtherm
# in $(BUILD), from a build of their own with Debian's flags; dated by the
# last commit, so that two runs on one commit give the same bytes. CPack
# takes the modes of directories and of debian-binary from the umask;
# Debian's are 755 and 644.
PACKAGE_BUILD ?= $(BUILD)/package
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)
package: deps
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRODTHERM_DEBIAN_BUILDFLAGS=ON \
	    -DBUILD_TESTING=OFF -DRODTHERM_BUILD_BENCH=OFF -DRODTHERM_BUILD_WEB=OFF
	SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && umask 022 && SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) cpack -B $(abspath $(BUILD))

# The same core as WebAssembly, with the window's form as a static page.
web:
	@sh scripts/install-deps.sh web
	cmake -DBINARY=$(BUILD)/web -P web/build_page.cmake

# The README's picture of the page, from headless Chromium.
page-screenshot: web
	/usr/bin/python3 web/screenshot.py $(BUILD)/web/site docs/page.png

PORT ?= 8014
serve: web
	@echo "http://127.0.0.1:$(PORT)/"
	python3 -m http.server --bind 127.0.0.1 --directory $(BUILD)/web/site $(PORT)

clean:
	rm -rf $(BUILD)
