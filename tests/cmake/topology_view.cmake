tarvolin_test(unit_topology_view SOURCES unit/topology_view_test.cpp unit/map_texts_test.cpp
  unit/render_memo_test.cpp
  DEPS tarvolin_pages LABELS unit)
