# The photo store benchmark: bench/photo_store_bench.sh builds and runs it.
add_executable(photo_store_bench ${CMAKE_CURRENT_LIST_DIR}/photo_store_bench.cpp)
target_link_libraries(photo_store_bench PRIVATE velmora_photo_db PkgConfig::VIPS PkgConfig::SQLITE3)
# It fills a library straight through the SQLite wrappers.
velmora_private_headers(photo_store_bench PRIVATE velmora_photo_db)
