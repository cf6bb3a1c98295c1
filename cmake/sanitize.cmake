# TAVRIK_SANITIZE builds everything (libraries, programs, tests) with the
# named sanitizers, e.g. -DTAVRIK_SANITIZE=address,undefined or
# -DTAVRIK_SANITIZE=thread. Any report ends the process: undefined behaviour
# is not recovered from, so a test that triggers one fails.
set(TAVRIK_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined | thread | empty for none")
if(TAVRIK_SANITIZE)
  if(TAVRIK_SANITIZE MATCHES "thread" AND TAVRIK_SANITIZE MATCHES "address")
    message(FATAL_ERROR "TAVRIK_SANITIZE: thread cannot be combined with address")
  endif()
  set(sanitize_flags -fsanitize=${TAVRIK_SANITIZE} -fno-omit-frame-pointer)
  if(TAVRIK_SANITIZE MATCHES "undefined")
    list(APPEND sanitize_flags -fno-sanitize-recover=all)
  endif()
  if(TAVRIK_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC warns that ThreadSanitizer does not model std::atomic_thread_fence,
    # which Boost.Asio's handler queues use; the warning is about that
    # library's code, and its queues are synchronised by mutexes as well.
    list(APPEND sanitize_flags -Wno-tsan)
  endif()
  add_compile_options(${sanitize_flags})
  add_link_options(-fsanitize=${TAVRIK_SANITIZE})
  message(STATUS "Sanitizers: ${TAVRIK_SANITIZE}")
endif()
