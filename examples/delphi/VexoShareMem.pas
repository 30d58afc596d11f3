{ VexoShareMem.pas: borlndmm.dll as the memory manager of a Free Pascal or Lazarus host
  (32-bit Windows), what ShareMem does for a Delphi host.

  GetEncryptCfg and GetDecryptCfg of VexoCryptFile.dll store AnsiStrings that they allocate in
  borlndmm.dll and release there the strings they replace, so the host must allocate and
  release its strings there too. Delphi's ShareMem arranges that; Free Pascal's own sharemem
  unit imports another DLL. This unit, in its initialization, installs a memory manager whose
  GetMem, FreeMem, ReallocMem and AllocMem call borlndmm.dll's exports (SysGetMem,
  SysFreeMem, SysReallocMem, SysAllocMem, register convention) and whose GetHeapStatus is
  borlndmm.dll's. Nothing of Free Pascal's own heap is used afterwards.

  Put it first in the uses clause of the program file, before every other unit, so that no
  block is allocated in Free Pascal's heap and released in borlndmm.dll's; ship borlndmm.dll
  beside the executable (the program does not start without it):

    program MyHost;   // compiled in Delphi mode (-Mdelphi)
    uses
      VexoShareMem,    // first: borlndmm.dll becomes this program's memory manager
      SysUtils,
      VexoCryptFile;

  MemSize answers 0 (borlndmm.dll has no such export), which makes the run time resize a
  string each time its length changes rather than keep spare room. A request that cannot be
  met ends the program with run-time error 203 (heap overflow), as Free Pascal's own heap does,
  unless ReturnNilIfGrowHeapFails is True: then it answers nil. Requests above High(Integer)
  bytes are such requests. }
unit VexoShareMem;

{$mode delphi}

interface

implementation

const
  BorlndmmDll = 'borlndmm.dll';

function DllGetMem(Size: Integer): Pointer;
  register; external BorlndmmDll name '@Borlndmm@SysGetMem$qqri';
function DllFreeMem(P: Pointer): Integer;
  register; external BorlndmmDll name '@Borlndmm@SysFreeMem$qqrpv';
function DllReallocMem(P: Pointer; Size: Integer): Pointer;
  register; external BorlndmmDll name '@Borlndmm@SysReallocMem$qqrpvi';
function DllAllocMem(Size: Cardinal): Pointer;
  register; external BorlndmmDll name '@Borlndmm@SysAllocMem$qqri';
function DllGetHeapStatus: THeapStatus;
  register; external BorlndmmDll name 'GetHeapStatus';

{ P, or run-time error 203 when it is nil and nil is not to be answered. }
function Checked(P: Pointer): Pointer;
begin
  if (P = nil) and not ReturnNilIfGrowHeapFails then
    RunError(203);
  Result := P;
end;

{ A block of Size bytes, zeroed or not; nil for 0. }
function Allocate(Size: PtrUInt; Zeroed: Boolean): Pointer;
begin
  if Size = 0 then
    Exit(nil);
  if Size > PtrUInt(High(Integer)) then
    Exit(Checked(nil));
  if Zeroed then
    Result := DllAllocMem(Cardinal(Size))
  else
    Result := DllGetMem(Integer(Size));
  Result := Checked(Result);
end;

function ShareGetMem(Size: PtrUInt): Pointer;
begin
  Result := Allocate(Size, False);
end;

function ShareFreeMem(P: Pointer): PtrUInt;
begin
  if P <> nil then
    DllFreeMem(P);
  Result := 0;
end;

function ShareFreeMemSize(P: Pointer; Size: PtrUInt): PtrUInt;
begin
  Result := ShareFreeMem(P);
end;

function ShareAllocMem(Size: PtrUInt): Pointer;
begin
  Result := Allocate(Size, True);
end;

{ Size 0 releases P; a nil P is allocated; on failure P keeps its block and the answer is
  nil. }
function ShareReallocMem(var P: Pointer; Size: PtrUInt): Pointer;
var
  Moved: Pointer;
begin
  if Size = 0 then
  begin
    ShareFreeMem(P);
    P := nil;
  end
  else if P = nil then
    P := ShareGetMem(Size)
  else
  begin
    if Size > PtrUInt(High(Integer)) then
      Moved := nil
    else
      Moved := DllReallocMem(P, Integer(Size));
    if Checked(Moved) = nil then
      Exit(nil);
    P := Moved;
  end;
  Result := P;
end;

function ShareMemSize(P: Pointer): PtrUInt;
begin
  Result := 0;
end;

function ShareGetFPCHeapStatus: TFPCHeapStatus;
var
  Status: THeapStatus;
begin
  Status := DllGetHeapStatus;
  FillChar(Result, SizeOf(Result), 0);
  Result.CurrHeapSize := Status.TotalAddrSpace;
  Result.CurrHeapUsed := Status.TotalAllocated;
  Result.CurrHeapFree := Status.TotalFree;
end;

const
  SharedMemoryManager: TMemoryManager = (
    NeedLock: False;
    GetMem: ShareGetMem;
    FreeMem: ShareFreeMem;
    FreeMemSize: ShareFreeMemSize;
    AllocMem: ShareAllocMem;
    ReallocMem: ShareReallocMem;
    MemSize: ShareMemSize;
    InitThread: nil;
    DoneThread: nil;
    RelocateHeap: nil;
    GetHeapStatus: DllGetHeapStatus;
    GetFPCHeapStatus: ShareGetFPCHeapStatus);

initialization
  SetMemoryManager(SharedMemoryManager);
end.
