# Each module's library exports an include root of its own that holds just
# that module, as <root>/<module> -> src/<module>; its headers are included
# as "<module>/Header.h". A target sees only the modules it links, so an
# include against the layering (say toddler -> shell) does not compile;
# zumbo_qt_modules below does the same for the Qt modules.
function(zumbo_module_includes target module)
  set(root ${PROJECT_BINARY_DIR}/include/${module})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${module} ${root}/${module} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# Qt's headers share one include root, so a library that links Qt6::Core
# alone would still compile <QtWidgets/QWidget>. Every header of a Qt module
# includes that module's qt<module>exports.h; a stand-in for it that stops the
# build, in a folder searched before Qt's own, walls off each module that
# `target` does not name here (Core is always allowed).
set(ZUMBO_QT_MODULES Concurrent DBus Gui Network OpenGL OpenGLWidgets PrintSupport Sql Test
                     Widgets Xml)
function(zumbo_qt_modules target)
  set(wall ${PROJECT_BINARY_DIR}/include/qt-wall/${target})
  foreach(qtmodule ${ZUMBO_QT_MODULES})
    if(NOT qtmodule IN_LIST ARGN)
      string(TOLOWER ${qtmodule} lower)
      file(CONFIGURE OUTPUT ${wall}/Qt${qtmodule}/qt${lower}exports.h
           CONTENT "#error \"${target} does not link Qt ${qtmodule}: see cmake/ZumboModule.cmake\"\n")
    endif()
  endforeach()
  target_include_directories(${target} BEFORE PRIVATE ${wall})
endfunction()
