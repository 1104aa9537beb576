# Warning flags shared by every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # The mutex annotations of src/base/thread_annotations.h are checked here.
  add_compile_options(-Wthread-safety)
endif()
if(TARVOLIN_WERROR)
  add_compile_options(-Werror)
endif()
