tarvolin_test(unit_node_table_view SOURCES unit/node_table_view_test.cpp
  DEPS tarvolin_pages LABELS unit)
