# One place for compiler settings: every target of the project links ondrel_settings.
add_library(ondrel_settings INTERFACE)
target_compile_features(ondrel_settings INTERFACE cxx_std_20)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(ondrel_settings INTERFACE
    -Wall -Wextra -Wpedantic -Wold-style-cast -Wnon-virtual-dtor -Wshadow
    -Wcast-align -Wunused -Woverloaded-virtual -Wnull-dereference
    -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough -Wmissing-declarations)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(ondrel_settings INTERFACE
      -Wduplicated-cond -Wduplicated-branches -Wlogical-op)
  endif()
  if(ONDREL_WERROR)
    target_compile_options(ondrel_settings INTERFACE -Werror)
  endif()
  if(ONDREL_SANITIZE AND ONDREL_SANITIZE_THREADS)
    message(FATAL_ERROR "ONDREL_SANITIZE and ONDREL_SANITIZE_THREADS exclude each other")
  endif()
  if(ONDREL_SANITIZE_THREADS)
    # Qt is not built with ThreadSanitizer, so its threads would give false reports: only the
    # plain C++ parts are checked this way (ONDREL_BUILD_APP=OFF).
    target_compile_options(ondrel_settings INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(ondrel_settings INTERFACE -fsanitize=thread)
  endif()
  if(ONDREL_SANITIZE)
    target_compile_options(ondrel_settings INTERFACE
      -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(ondrel_settings INTERFACE -fsanitize=address,undefined)
  endif()
  if(ONDREL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      message(FATAL_ERROR "ONDREL_FUZZ needs clang (libFuzzer): -DCMAKE_CXX_COMPILER=clang++")
    endif()
    # Coverage for libFuzzer in every library; only the fuzzers themselves link its main.
    target_compile_options(ondrel_settings INTERFACE
      -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(ondrel_settings INTERFACE -fsanitize=address,undefined)
  endif()
  if((ONDREL_SANITIZE OR ONDREL_SANITIZE_THREADS) AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # The sanitizers' instrumentation makes g++ 12 report uninitialised values that cannot be
    # (seen on std::variant copies at -O2); the unsanitised builds keep the warning.
    target_compile_options(ondrel_settings INTERFACE -Wno-maybe-uninitialized)
  endif()
endif()
