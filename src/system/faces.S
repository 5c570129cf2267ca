// The compressed face files of fonts/faces.txt, taken in whole from fonts/ by the assembler rather than
// through source arrays. Each file is bracketed by runekit_face_<name> and runekit_face_<name>_end (hidden
// symbols).
#include "embedded_faces.h"

    .macro embed name, file
    .section .rodata.runekit_faces,"a"
    .balign 16
    .globl runekit_face_\name
    .hidden runekit_face_\name
runekit_face_\name:
    .incbin "\file"
    .globl runekit_face_\name\()_end
    .hidden runekit_face_\name\()_end
runekit_face_\name\()_end:
    .endm

#define RUNEKIT_EMBED_FILE(name, file, length) embed name, file ;
RUNEKIT_EMBEDDED_FILES(RUNEKIT_EMBED_FILE)

    .section .note.GNU-stack,"",%progbits
