# Writes a module-definition file for a node.dll that exports the given names undecorated.
function(write_node_def path)
    list(JOIN ARGN "\n    " exports)
    file(CONFIGURE OUTPUT ${path} CONTENT "LIBRARY node.dll\nEXPORTS\n    ${exports}\n")
endfunction()
