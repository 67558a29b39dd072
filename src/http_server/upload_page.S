// The upload page's bytes, as they stand in upload_page.html (UPLOAD_PAGE_FILE, set by CMake).
        .section .rodata
        .global velmora_upload_page_begin
        .global velmora_upload_page_end
velmora_upload_page_begin:
        .incbin UPLOAD_PAGE_FILE
velmora_upload_page_end:
        .section .note.GNU-stack,"",@progbits
