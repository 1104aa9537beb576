# The documents and patch lists of the topology and nodes views at 64, 1000
# and 5000 nodes that bench/page_layout.mjs lays out in Chromium.
add_executable(page_layout_fixture page_layout_fixture.cpp)
target_link_libraries(page_layout_fixture PRIVATE tarvolin_pages)
