# Each module's library exports an include root of its own that holds just
# that module, as <root>/<module> -> src/<module>; its headers are included
# as "<module>/Header.h". A target sees only the modules it links, so an
# include against the layering (say toddler -> shell) does not compile.
function(zumbo_module_includes target module)
  set(root ${PROJECT_BINARY_DIR}/include/${module})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${module} ${root}/${module} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()
