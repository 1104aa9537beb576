tarvolin_test(unit_node_detail SOURCES unit/node_detail_test.cpp
  DEPS tarvolin_pages LABELS unit)
