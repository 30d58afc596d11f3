{ vexo_fpc_host.pas: a Free Pascal (or Lazarus) host of VexoCryptFile.dll, 32-bit Windows.

    usage: vexo_fpc_host.exe [FOLDER]

  Imports the DLL statically through examples/delphi/VexoCryptFile.pas and shares borlndmm.dll
  as its memory manager through examples/delphi/VexoShareMem.pas, first in the uses clause.
  VexoCryptFile.dll and borlndmm.dll must lie beside the executable. Encrypts and decrypts a
  file (vexo_example.txt, .enc, .dec in FOLDER, by default the current folder) and two
  configuration strings, and prints what the C host examples/win32-host prints, line for line;
  exits with 0 when every call answered as expected.

  Built with Free Pascal's i386-win32 compiler in Delphi mode:

    ppc386 -Twin32 -Pi386 -Mdelphi -Fu<rtl units> -Fu../delphi -XPi686-w64-mingw32- vexo_fpc_host.pas }
program vexo_fpc_host;

{$mode delphi}
{$H+}
{$SETPEFLAGS $20} // large-address-aware: up to 4 GiB of address space under 64-bit Windows

uses
  VexoShareMem, // first: borlndmm.dll becomes this program's memory manager
  SysUtils,
  VexoCryptFile;

const
  Key = 'vexo-key';
  Sample = 'vexocrypt example'#10;

var
  Failures: Integer = 0;

function Hex(const Bytes: AnsiString): string;
var
  I: Integer;
begin
  Result := '';
  for I := 1 to Length(Bytes) do
    Result := Result + IntToHex(Ord(Bytes[I]), 2);
end;

procedure Report(const Lbl: string; Answer, Expected: Integer);
begin
  Write(Lbl, ': ', Answer);
  if Answer <> Expected then
    Inc(Failures);
end;

function ReadBytes(const Path: string): AnsiString;
var
  F: file;
begin
  AssignFile(F, Path);
  Reset(F, 1);
  SetLength(Result, FileSize(F));
  if Length(Result) > 0 then
    BlockRead(F, Result[1], Length(Result));
  CloseFile(F);
end;

procedure FileExample(const Folder: string);
var
  Plain, Cipher, Back: AnsiString;
  F: file;
  Ok: Boolean;
  Text: AnsiString;
begin
  Plain := Folder + '\vexo_example.txt';
  Cipher := Folder + '\vexo_example.enc';
  Back := Folder + '\vexo_example.dec';
  Text := Sample;
  AssignFile(F, Plain);
  Rewrite(F, 1);
  BlockWrite(F, Text[1], Length(Text));
  CloseFile(F);

  Ok := CommonEncryptFile(PAnsiChar(Plain), PAnsiChar(Cipher), Key, False);
  Report('file encrypt', Ord(Ok), 1);
  if Ok then
    Write(' ', Hex(ReadBytes(Cipher)));
  WriteLn;

  Ok := CommonDecryptFile(PAnsiChar(Cipher), PAnsiChar(Back), Key, False);
  Report('file decrypt', Ord(Ok), 1);
  if Ok then
    Write(' ', Hex(ReadBytes(Back)));
  WriteLn;
end;

{ Encrypts Text and decrypts the result again; answers the encrypted string. }
function CfgExample(const Text: AnsiString): AnsiString;
var
  Plain, Message: AnsiString;
  Ok: Boolean;
  Answer: Integer;
begin
  Result := '';
  Message := '';
  Ok := GetEncryptCfg(Text, Key, Result, Message);
  Write('cfg encrypt "', Text, '"');
  Report('', Ord(Ok), 1);
  if Ok and (Length(Result) >= 32) then
    Write(' ', Copy(Result, 1, 32), ' ', Hex(Copy(Result, 33, MaxInt)));
  WriteLn;

  Plain := '';
  Answer := GetDecryptCfg(Result, Key, Plain, Message);
  Report('cfg decrypt', Answer, 1);
  if Answer = 1 then
    Write(' "', Plain, '"');
  WriteLn;
end;

{ A changed cipher byte: -1, and ErrorMessage holds a code page 936 message. }
procedure TamperExample(const Encrypted: AnsiString);
var
  Changed, Plain, Message: AnsiString;
  Answer: Integer;
begin
  Changed := Encrypted;
  UniqueString(Changed);
  Changed[Length(Changed)] := AnsiChar(Ord(Changed[Length(Changed)]) xor 1);
  Plain := '';
  Message := '';
  Answer := GetDecryptCfg(Changed, Key, Plain, Message);
  Report('cfg decrypt, one byte changed', Answer, -1);
  if Message <> '' then
    Write(' code page ', StringCodePage(Message), ' ', Hex(Message));
  WriteLn;
end;

var
  Folder: string;
begin
  WriteLn('VexoCryptFile.dll: loaded');
  Folder := '.';
  if ParamCount > 0 then
    Folder := ParamStr(1);
  FileExample(Folder);
  CfgExample('abc');
  TamperExample(CfgExample('user=admin'));
  if Failures <> 0 then
    Halt(1);
end.
