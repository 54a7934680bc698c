# Reports the size of the shipped folder and of its zip beside the goals.
# cmake -P with -DFOLDER=dir -DZIP=file.
file(GLOB_RECURSE files LIST_DIRECTORIES false ${FOLDER}/*)
set(total 0)
foreach(file ${files})
    file(SIZE ${file} size)
    math(EXPR total "${total} + ${size}")
endforeach()
file(SIZE ${ZIP} zip_size)
math(EXPR folder_kib "${total} / 1024")
math(EXPR zip_kib "${zip_size} / 1024")
message(STATUS "Shipped folder: ${folder_kib} KiB (goal 20480 KiB), zip: ${zip_kib} KiB (goal 8192 KiB)")
