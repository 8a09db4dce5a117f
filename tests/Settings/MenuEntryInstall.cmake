# The menu entry as `cmake --install` writes it under a prefix with a space:
# the installed program's absolute path (quoted) and the icon, whose files
# are in the icon theme. Run by CTest: cmake -DBUILD=<dir> -DPREFIX=<dir> -P this.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${PREFIX}" --component menu
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
file(READ "${PREFIX}/share/applications/quellmoor-settings.desktop" entry)
foreach(line "Exec=\"${PREFIX}/bin/qmsaver\" /c" "Icon=quellmoor-settings" "Type=Application")
  string(FIND "${entry}" "${line}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "no line '${line}' in:\n${entry}")
  endif()
endforeach()
foreach(size 32 48)
  set(icon "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/quellmoor-settings.png")
  if(NOT EXISTS "${icon}")
    message(FATAL_ERROR "missing ${icon}")
  endif()
endforeach()
