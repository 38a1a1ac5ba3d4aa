// The machine-dependent part of jni.h for 32-bit Windows, for the cross
// build, which has no Windows JDK: the JDK's own jni.h finds this file first.
#pragma once

// The bridge libraries export through their .def files, which give each
// function its decorated name; a library that exports by attribute instead
// defines JNIEXPORT itself before this header is read.
#ifndef JNIEXPORT
#define JNIEXPORT
#endif
#define JNIIMPORT __declspec(dllimport)

// The callee removes its own arguments.
#define JNICALL __stdcall

typedef long jint;  // 32 bits on Win32, as long is there
typedef long long jlong;
typedef signed char jbyte;
