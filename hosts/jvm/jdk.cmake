# Finds the JDK the JNI bridge and the Java host are built with: javac, java
# and jni.h of one installation (the one javac on the PATH belongs to, or
# JAVA_HOME). Sets ORVELLA_HAVE_JNI, ORVELLA_JNI_INCLUDE_DIRS, ORVELLA_JAVAC
# and ORVELLA_JAVA; without a JDK the JVM targets are skipped.
set(ORVELLA_HAVE_JNI OFF)
if(ORVELLA_JVM)
  find_program(ORVELLA_JAVAC javac HINTS ENV JAVA_HOME PATH_SUFFIXES bin)
  if(ORVELLA_JAVAC)
    get_filename_component(_jdk_javac "${ORVELLA_JAVAC}" REALPATH)
    get_filename_component(_jdk_bin "${_jdk_javac}" DIRECTORY)
    get_filename_component(ORVELLA_JDK_HOME "${_jdk_bin}" DIRECTORY)
    find_program(ORVELLA_JAVA java HINTS "${ORVELLA_JDK_HOME}/bin" NO_DEFAULT_PATH)
    find_path(ORVELLA_JNI_INCLUDE_DIR jni.h HINTS "${ORVELLA_JDK_HOME}/include" NO_DEFAULT_PATH)
    find_path(ORVELLA_JNI_MD_INCLUDE_DIR jni_md.h HINTS "${ORVELLA_JDK_HOME}/include/linux" NO_DEFAULT_PATH)
  endif()
  if(ORVELLA_JAVAC AND ORVELLA_JAVA AND ORVELLA_JNI_INCLUDE_DIR AND ORVELLA_JNI_MD_INCLUDE_DIR)
    set(ORVELLA_HAVE_JNI ON)
    set(ORVELLA_JNI_INCLUDE_DIRS ${ORVELLA_JNI_INCLUDE_DIR} ${ORVELLA_JNI_MD_INCLUDE_DIR})
    message(STATUS "JDK ${ORVELLA_JDK_HOME}: building the JNI bridge and the Java host")
  else()
    message(STATUS "No JDK found (javac, java, jni.h): skipping the JNI bridge, the Java host and their tests")
  endif()
endif()
