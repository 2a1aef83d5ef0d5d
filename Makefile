# make run: install what is missing, build the program alone, start Vastel.
# make test: install what is missing, build, run every test, then the unit and GUI tests once more
# built with AddressSanitizer and UndefinedBehaviorSanitizer, then fuzz each fuzz target briefly.
# make deb: build the Debian package in build-deb/ (Release, without the tests) and check it with lintian.
# make fuzz: build the fuzz targets with clang and libFuzzer and run each for FUZZ_SECONDS.
# make fuzz-smoke: the same for FUZZ_SMOKE_SECONDS, so that the clang build and the targets'
# properties are checked at every make test.
BUILD      ?= build
ASAN_BUILD ?= build-asan
DEB_BUILD  ?= build-deb
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 5
# One target per seed corpus folder.
FUZZ_TARGETS := $(notdir $(wildcard tests/fuzz/corpus/*))
GENERATOR  := -G Ninja
SHELL      := /bin/bash

.PHONY: all setup configure build run test test-asan fuzz fuzz-smoke bench install deb clean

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
	$(MAKE) fuzz-smoke

test-asan: setup
	cmake -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DVASTEL_SANITIZE=ON
	cmake --build $(ASAN_BUILD)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j 4

# New inputs go to $(FUZZ_BUILD)/corpus/<target>, crashes to $(FUZZ_BUILD)/crashes/; the committed
# seed corpus is only read.
fuzz: setup
	cmake -S . -B $(FUZZ_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
	cmake --build $(FUZZ_BUILD) --target fuzz_targets
	@for target in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$target $(FUZZ_BUILD)/crashes && \
	  echo "== $$target, $(FUZZ_SECONDS) s" && \
	  ./$(FUZZ_BUILD)/tests/fuzz/$$target -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/crashes/$$target- $(FUZZ_BUILD)/corpus/$$target tests/fuzz/corpus/$$target \
	    2>&1 | grep -E '^stat::number_of_executed_units|^stat::new_units_added|ERROR|fuzz property|^==|Test unit written' ; \
	  test $${PIPESTATUS[0]} -eq 0 || exit 1; \
	done

fuzz-smoke:
	$(MAKE) fuzz FUZZ_SECONDS=$(FUZZ_SMOKE_SECONDS)

bench: build
	./$(BUILD)/bench/socket_flood
	./$(BUILD)/bench/window_flood
	./$(BUILD)/bench/window_flood --random
	./$(BUILD)/bench/window_flood --stats
	xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" ./$(BUILD)/bench/window_flood --x11 100
	./$(BUILD)/bench/pasted_line
	./$(BUILD)/bench/transcript_append
	./$(BUILD)/bench/index_memory
	./$(BUILD)/bench/window_flood --segments 60
	./$(BUILD)/bench/transcript_save
	./$(BUILD)/bench/transcript_save 1024 --pcap
	./$(BUILD)/bench/capture_append
	./$(BUILD)/bench/capture_exact
	./$(BUILD)/bench/settings_store
	./$(BUILD)/bench/send_file
	./$(BUILD)/bench/udp_flood
	xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" ./$(BUILD)/bench/many_peers --x11
	xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" ./$(BUILD)/bench/startup ./$(BUILD)/vastel ./$(BUILD)/bench/bare_window 10 ./$(BUILD)/bench/text_window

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
	rm -rf $(BUILD) $(ASAN_BUILD) $(DEB_BUILD) $(FUZZ_BUILD)
