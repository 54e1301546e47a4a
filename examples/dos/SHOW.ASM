; SHOW.COM: icons exported by dvxtool, shown on the mode 13h screen of a DOS
; PC with a VGA card: the set's palette loaded into the DAC, the icons in
; rows from the top left, 4 pixels apart, as many as the screen holds; a key
; ends it.
;
;   dvxtool export walk.dvx -o icons.inc
;   nasm -f bin -DSET=walk -o SHOW.COM SHOW.ASM
;
; SET is the name the arrays take (the set's name as dvxtool makes it a
; label: walk.dvx gives walk). The program, the icons and the palette are
; one .COM file, so together they must fit its 64 KB.

        cpu 8086
        org 100h
        jmp start               ; over the data, which the sizes below need

%ifndef SET
%define SET icons
%endif
%define PIXELS %[SET]_pixels
%define PALETTE %[SET]_palette
%define WIDTH %[SET]_WIDTH
%define HEIGHT %[SET]_HEIGHT
%define COUNT %[SET]_COUNT

%include "icons.inc"

%if COUNT * WIDTH * HEIGHT + 768 > 65000
%error "the icons and their palette do not fit a .COM file: export fewer icons"
%endif

SCREEN_WIDTH    equ 320
SCREEN_HEIGHT   equ 200
MARGIN          equ 4           ; from the screen's top and left edges
GAP             equ 4           ; between two icons
STEP_X          equ WIDTH + GAP
STEP_Y          equ HEIGHT + GAP
PER_ROW         equ (SCREEN_WIDTH - 2 * MARGIN + GAP) / STEP_X
ROWS            equ (SCREEN_HEIGHT - 2 * MARGIN + GAP) / STEP_Y
DAC_WRITE_INDEX equ 3C8h        ; the DAC's data port is the next one
VIDEO_SEGMENT   equ 0A000h

start:
        mov ax, 0013h           ; mode 13h: 320 x 200, 256 colours
        int 10h

        ; The palette into the DAC: from colour 0, red, green and blue of
        ; each, 6 bits a value.
        mov dx, DAC_WRITE_INDEX
        xor al, al
        out dx, al
        inc dx
        mov si, PALETTE
        mov cx, 768
.dac:   lodsb
        out dx, al
        loop .dac

        mov ax, VIDEO_SEGMENT
        mov es, ax
        mov si, PIXELS
        xor bx, bx              ; the icon, from 0
.icon:  cmp bx, COUNT
        jae .wait
        mov ax, bx              ; its row and column
        xor dx, dx
        mov cx, PER_ROW
        div cx
        cmp ax, ROWS
        jae .wait               ; the screen is full
        push dx
        mov cx, STEP_Y          ; di: (MARGIN + row x STEP_Y) x 320
        mul cx                  ;     + MARGIN + column x STEP_X
        add ax, MARGIN
        mov cx, SCREEN_WIDTH
        mul cx
        mov di, ax
        pop ax
        mov cx, STEP_X
        mul cx
        add ax, MARGIN
        add di, ax
        mov dx, HEIGHT          ; its rows, from the top
.row:   mov cx, WIDTH
        rep movsb
        add di, SCREEN_WIDTH - WIDTH
        dec dx
        jnz .row
        inc bx
        jmp .icon

.wait:  xor ah, ah              ; a key
        int 16h
        mov ax, 0003h           ; back to text mode
        int 10h
        ret
