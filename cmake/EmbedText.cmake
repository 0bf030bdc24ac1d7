# cmake -P script: turns a text file into a C++ raw-string constant.
file(READ ${INPUT} content)
get_filename_component(name ${INPUT} NAME)
file(WRITE ${OUTPUT} "// Generated from ${name}. Do not edit.\n#include <string_view>\nnamespace runtime::generated {\nextern const std::string_view kPageBootstrap;\nconst std::string_view kPageBootstrap = R\"QVJS(${content})QVJS\";\n}\n")
