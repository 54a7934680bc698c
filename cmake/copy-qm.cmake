# Copies the compiled translations (SOURCE/*.qm) into DEST: cmake -P with
# -DSOURCE=... -DDEST=...; a glob that custom commands cannot do themselves.
file(GLOB qm_files ${SOURCE}/*.qm)
if(NOT qm_files)
    message(FATAL_ERROR "No translations in ${SOURCE}")
endif()
file(COPY ${qm_files} DESTINATION ${DEST})
