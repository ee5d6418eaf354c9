# make run   install what is missing, build, start the window
# make test  install what is missing, build, run every test

BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test run screenshot package clean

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

# Remakes the README's picture of the window, without a display.
screenshot: build
	QT_QPA_PLATFORM=offscreen $(BUILD)/tools/rodtherm-screenshot docs/screenshot.png

# A .deb in $(BUILD): install it with apt install ./$(BUILD)/rodtherm_*.deb
package: build
	cd $(BUILD) && cpack

clean:
	rm -rf $(BUILD)
