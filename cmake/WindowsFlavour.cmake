# The Windows flavour: DOVedoLib18.dll, dombridge.dll, textbridge.dll and the probe library
# over the system's own kernel32, ole32 and oleaut32, the recording stand-in
# servers, and the Wine test programs. The JDK's jni.h is read over the
# project's Win32 jni_md.h; no Java parts and no Linux stand-ins are built.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
add_link_options(-static-libgcc -static-libstdc++)
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(JDK_HOME "/usr/lib/jvm/java-17-openjdk-i386" CACHE PATH "32-bit JDK, for its jni.h")
set(JNI_INCLUDE_DIRS ${CMAKE_SOURCE_DIR}/standin/jni-win32 ${JDK_HOME}/include)

# What the stand-in library stands for on Linux.
add_library(win32api INTERFACE)
target_link_libraries(win32api INTERFACE kernel32 ole32 oleaut32 uuid)

include(${CMAKE_CURRENT_LIST_DIR}/BridgeLibrary.cmake)

add_subdirectory(standin/DOVedoLib18)
# The runtime exports by attribute; its stdcall natives also under their plain names.
target_compile_definitions(DOVedoLib18 PRIVATE "JNIEXPORT=__declspec(dllexport)")
target_link_options(DOVedoLib18 PRIVATE -Wl,--add-stdcall-alias)

add_subdirectory(bridgecore)
add_subdirectory(dombridge)
add_subdirectory(textbridge)
add_subdirectory(tests/probe)
add_subdirectory(standin/winjni)
add_subdirectory(standin/servers)
add_subdirectory(tests/windows)
