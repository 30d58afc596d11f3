{ VexoCryptFile.pas: import unit of VexoCryptFile.dll for Delphi hosts (32-bit Windows).

  The four exports, by name (the ordinals, fixed, in brackets):

    | export                | convention | strings                                   |
    |-----------------------|------------|-------------------------------------------|
    | CommonDecryptFile (1) | stdcall    | PAnsiChar, zero-terminated, the host's    |
    | CommonEncryptFile (2) | stdcall    | PAnsiChar, zero-terminated, the host's    |
    | GetDecryptCfg (3)     | register   | AnsiString of the shared memory manager   |
    | GetEncryptCfg (4)     | register   | AnsiString of the shared memory manager   |

  The memory manager. GetEncryptCfg and GetDecryptCfg store into Output and ErrorMessage
  AnsiStrings that the library allocates in borlndmm.dll, and release the strings they replace
  there. The host must share that memory manager: put ShareMem first in the uses clause of the
  project file, before every other unit, and ship borlndmm.dll beside the executable (the
  library does not load without it):

    program MyHost;
    uses
      ShareMem,        // first: borlndmm.dll becomes this program's memory manager
      SysUtils,
      VexoCryptFile;

  A package or library of the host that touches these strings needs ShareMem first as well.
  A Free Pascal or Lazarus host puts VexoShareMem (beside this unit) first instead: Free
  Pascal's own sharemem unit imports another DLL. A host that already ships a borlndmm.dll
  keeps its own; the one built with this library is for hosts without one.
  The strings carry the 12-byte header (code page, element size, reference count, length) of
  Delphi 2009 and later.

  Messages in ErrorMessage are fixed Chinese texts in code page 936, whatever the host's code
  page. The file functions exchange only zero-terminated strings that stay the host's; they
  need nothing of the memory manager.

  DES and MD5 are legacy constructions: this library reads and writes data of an existing
  format and protects nothing new. }
unit VexoCryptFile;

interface

const
  VexoCryptFileDll = 'VexoCryptFile.dll';

{ Encrypts the file Source into Destination, or the file in place when both are the same path
  (DeleteSource must then be True), and deletes the source afterwards when DeleteSource is
  True. Paths and key in the ANSI code page; nil reads as an empty string. Only the low byte of
  DeleteSource counts (LongBool True is $FFFFFFFF). Answers False on every refusal and failure;
  after a failed system call GetLastError holds its code. }
function CommonEncryptFile(Source, Destination, Key: PAnsiChar; DeleteSource: LongBool): Boolean;
  stdcall; external VexoCryptFileDll name 'CommonEncryptFile';

{ Decrypts the file Source into Destination; otherwise as CommonEncryptFile. }
function CommonDecryptFile(Source, Destination, Key: PAnsiChar; DeleteSource: LongBool): Boolean;
  stdcall; external VexoCryptFileDll name 'CommonDecryptFile';

{ Encrypts a configuration string: True with Output := the MD5 checksum of the cipher bytes as
  32 uppercase hexadecimal digits followed by the cipher bytes (not text: any byte value, zero
  included); or False with ErrorMessage := a message. Only the characters of Key before its
  first #0 count. The variable that the outcome does not concern keeps its value. }
function GetEncryptCfg(Source, Key: AnsiString; var Output, ErrorMessage: AnsiString): Boolean;
  register; external VexoCryptFileDll name 'GetEncryptCfg';

{ Decrypts an encrypted configuration string: 1 with Output := the plain string; 0 (failure)
  or -1 (checksum mismatch) with ErrorMessage := a message. A wrong key is no failure: it gives
  other bytes of the same length. }
function GetDecryptCfg(Source, Key: AnsiString; var Output, ErrorMessage: AnsiString): Integer;
  register; external VexoCryptFileDll name 'GetDecryptCfg';

implementation

end.
