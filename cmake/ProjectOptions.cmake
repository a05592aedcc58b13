# Build switches shared by every target.
option(KV_BUILD_TESTS "Build the tests" ON)
option(KV_BUILD_BENCH "Build the benchmarks" ON)
option(KV_UNITY_BUILD "Compile each library as unity batches" ON)
set(KV_SANITIZE "" CACHE STRING "Sanitizer build: empty, or e.g. address,undefined")

if(KV_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
endif()

set(KV_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)

if(KV_SANITIZE)
  add_compile_options(-fsanitize=${KV_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${KV_SANITIZE})
endif()

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# Libraries every subsystem may link. Qt's GUI components are asked for by the
# folders that draw (find_package(Qt6 COMPONENTS Widgets) there), so a
# headless library cannot pick them up by accident.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core)
set(CMAKE_AUTOMOC ON)
find_package(ZLIB REQUIRED)
pkg_check_modules(MARIADB REQUIRED IMPORTED_TARGET libmariadb)
