# The completion page's messages are checked in the real translations too.
add_dependencies(${name} translations)
target_compile_definitions(${name} PRIVATE UNINSTALLER_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
