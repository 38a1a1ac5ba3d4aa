# bridge_library(NAME PACKAGE <slash form> CLASSES <file> TABLES <files...> SOURCES <files...>)
#
# Runs the generator over the library's class file and member tables, builds
# the shared library from the generated wrappers, the shared bridge core and
# the library's own sources, and compiles the generated Java classes into
# NAME.jar (on Linux; the Windows flavour builds the DLL alone).
set(BRIDGEGEN ${CMAKE_CURRENT_LIST_DIR}/../tools/bridgegen/bridgegen.py)

function(bridge_library name)
  cmake_parse_arguments(B "" "PACKAGE;CLASSES" "TABLES;SOURCES;JAVA_DEPENDS" ${ARGN})
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/generated)
  set(outputs ${gen}/classes.cpp ${gen}/${name}.def ${gen}/exports.txt
      ${gen}/java-sources.txt)
  set(tables)
  foreach(t ${B_TABLES})
    get_filename_component(stem ${t} NAME_WE)
    list(APPEND outputs ${gen}/natives_${stem}.cpp)
    list(APPEND tables ${CMAKE_CURRENT_SOURCE_DIR}/${t})
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${Python3_EXECUTABLE} ${BRIDGEGEN} --library ${name} --package ${B_PACKAGE}
            --classes ${CMAKE_CURRENT_SOURCE_DIR}/${B_CLASSES} --out ${gen} ${tables}
    DEPENDS ${BRIDGEGEN} ${CMAKE_CURRENT_SOURCE_DIR}/${B_CLASSES} ${tables}
    COMMENT "Generating the glue of ${name}")
  set(cpp ${outputs})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  add_library(${name} SHARED ${cpp} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE bridgecore DOVedoLib18 win32api)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES EXPORTS_FILE ${gen}/exports.txt)
  if(WIN32)
    # The .def gives the exports their decorated names; the system's loader calls DllMain.
    target_sources(${name} PRIVATE ${gen}/${name}.def)
    return()
  endif()
  target_sources(${name} PRIVATE $<TARGET_OBJECTS:dllentry>)

  set(classes ${CMAKE_CURRENT_BINARY_DIR}/classes)
  add_custom_command(
    OUTPUT ${JAVA_OUT}/${name}.jar
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${classes}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${classes} ${JAVA_OUT}
    COMMAND ${JAVAC} -nowarn -encoding UTF-8 -d ${classes} -cp ${JAVA_OUT}/dovedo.jar @${gen}/java-sources.txt
    COMMAND ${JAR} cf ${JAVA_OUT}/${name}.jar -C ${classes} .
    DEPENDS ${gen}/java-sources.txt ${JAVA_OUT}/dovedo.jar
    COMMENT "Compiling the Java classes of ${name}")
  add_custom_target(${name}_java ALL DEPENDS ${JAVA_OUT}/${name}.jar)
  add_dependencies(${name}_java dovedo_java)
endfunction()

# java_jar(NAME SOURCES <files...> CLASSPATH <jars...> DEPENDS <targets...>)
function(java_jar name)
  cmake_parse_arguments(J "" "" "SOURCES;CLASSPATH;DEPENDS" ${ARGN})
  set(classes ${CMAKE_CURRENT_BINARY_DIR}/${name}_classes)
  set(cp)
  if(J_CLASSPATH)
    list(JOIN J_CLASSPATH ":" joined)
    set(cp -cp ${joined})
  endif()
  add_custom_command(
    OUTPUT ${JAVA_OUT}/${name}.jar
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${classes}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${classes} ${JAVA_OUT}
    COMMAND ${JAVAC} -encoding UTF-8 -Xlint:-options -d ${classes} ${cp} ${J_SOURCES}
    COMMAND ${JAR} cf ${JAVA_OUT}/${name}.jar -C ${classes} .
    DEPENDS ${J_SOURCES} ${J_CLASSPATH}
    COMMENT "Compiling ${name}.jar")
  add_custom_target(${name}_java ALL DEPENDS ${JAVA_OUT}/${name}.jar)
  foreach(d ${J_DEPENDS})
    add_dependencies(${name}_java ${d})
  endforeach()
endfunction()
