# The documents and patch lists that bench/page_views.mjs applies in
# Chromium: the page's share of a request stream poll and of a day's chart.
add_executable(page_views_fixture page_views_fixture.cpp)
target_link_libraries(page_views_fixture PRIVATE tarvolin_pages)
