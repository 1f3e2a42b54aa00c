# Flags for our own targets only, carried by an interface target.
add_library(tolvane_warnings INTERFACE)
target_compile_options(tolvane_warnings INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers
    -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast -Wnon-virtual-dtor)
if(TOLVANE_WERROR)
    target_compile_options(tolvane_warnings INTERFACE -Werror)
endif()
# Search keys are hashes of grid-rounded floats: every float must come from the written order of
# operations, so no fused multiply-add contraction and never fast-math.
add_compile_options(-ffp-contract=off -fno-fast-math)
# Position-independent code otherwise keeps every function of ours interposable, which blocks inlining of
# small hot helpers (the generator's rounds, the hash rounds); nothing of ours is meant to be interposed.
add_compile_options(-fno-semantic-interposition)
