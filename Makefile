# make run: install what is missing, build the program alone, start Vastel.
# make test: install what is missing, build, run every test, then the unit and GUI tests once more
# built with AddressSanitizer and UndefinedBehaviorSanitizer.
# make deb: build the Debian package in build-deb/ (Release, without the tests) and check it with lintian.
BUILD      ?= build
ASAN_BUILD ?= build-asan
DEB_BUILD  ?= build-deb
GENERATOR  := -G Ninja

.PHONY: all setup configure build run test test-asan bench install deb clean

all: build

setup:
	bash scripts/setup

configure: setup
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD)

run: configure
	cmake --build $(BUILD) --target vastel
	./$(BUILD)/vastel

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j 4
	$(MAKE) test-asan

test-asan: setup
	cmake -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DVASTEL_SANITIZE=ON
	cmake --build $(ASAN_BUILD)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j 4

bench: build
	./$(BUILD)/bench/socket_flood
	./$(BUILD)/bench/window_flood
	xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" ./$(BUILD)/bench/startup ./$(BUILD)/vastel ./$(BUILD)/bench/bare_window

install: build
	cmake --install $(BUILD) --strip

# Debian's hardening flags, as a Debian build of the package would use them.
deb:
	bash scripts/setup deb
	cmake -S . -B $(DEB_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)"
	cmake --build $(DEB_BUILD)
	cd $(DEB_BUILD) && cpack
	lintian --fail-on error $(DEB_BUILD)/vastel_*.deb

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(DEB_BUILD)
