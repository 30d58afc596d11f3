{ borlndmm_static_host.pas: a Delphi-shaped host, built with Free Pascal for i386-win32, that
  imports all fifteen exports of borlndmm.dll statically, so that it starts only when every
  name is there, and calls each in its Delphi convention: the @Borlndmm@ functions,
  GetHeapStatus, GetAllocMemCount, GetAllocMemSize and DumpBlocks in the register convention,
  GetMemory, FreeMemory and ReallocMemory in cdecl. Its own memory stays in Free Pascal's heap,
  so the counts of borlndmm.dll move only by what it does here. Prints one line per check and
  "N passed, N failed"; exits with 1 when a check failed. }
program borlndmm_static_host;

{$mode delphi}
{$SETPEFLAGS $20} // large-address-aware, as every executable of the build

const
  Mm = 'borlndmm.dll';

type
  TDllHeapStatus = record
    TotalAddrSpace, TotalUncommitted, TotalCommitted, TotalAllocated, TotalFree, FreeSmall,
    FreeBig, Unused, Overhead, HeapErrorCode: Cardinal;
  end;

function DllSysGetMem(Size: Integer): Pointer; register; external Mm name '@Borlndmm@SysGetMem$qqri';
function DllSysFreeMem(P: Pointer): Integer; register; external Mm name '@Borlndmm@SysFreeMem$qqrpv';
function DllSysReallocMem(P: Pointer; Size: Integer): Pointer;
  register; external Mm name '@Borlndmm@SysReallocMem$qqrpvi';
function DllSysAllocMem(Size: Cardinal): Pointer; register; external Mm name '@Borlndmm@SysAllocMem$qqri';
function DllSysRegisterExpectedMemoryLeak(P: Pointer): Boolean;
  register; external Mm name '@Borlndmm@SysRegisterExpectedMemoryLeak$qqrpi';
function DllSysUnregisterExpectedMemoryLeak(P: Pointer): Boolean;
  register; external Mm name '@Borlndmm@SysUnregisterExpectedMemoryLeak$qqrpi';
procedure DllHeapAddRef; register; external Mm name '@Borlndmm@HeapAddRef$qqrv';
procedure DllHeapRelease; register; external Mm name '@Borlndmm@HeapRelease$qqrv';
function DllGetMemory(Size: Integer): Pointer; cdecl; external Mm name 'GetMemory';
function DllFreeMemory(P: Pointer): Integer; cdecl; external Mm name 'FreeMemory';
function DllReallocMemory(P: Pointer; Size: Integer): Pointer; cdecl; external Mm name 'ReallocMemory';
function DllGetHeapStatus: TDllHeapStatus; register; external Mm name 'GetHeapStatus';
function DllGetAllocMemCount: Integer; register; external Mm name 'GetAllocMemCount';
function DllGetAllocMemSize: Integer; register; external Mm name 'GetAllocMemSize';
procedure DllDumpBlocks; register; external Mm name 'DumpBlocks';

var
  Passed: Integer = 0;
  Failed: Integer = 0;

procedure Check(Ok: Boolean; const What: string);
begin
  if Ok then
  begin
    Inc(Passed);
    WriteLn(What, ': ok');
  end
  else
  begin
    Inc(Failed);
    WriteLn(What, ': FAILED');
  end;
end;

{ True when Size bytes at P all hold Value. }
function AllAre(P: PByte; Size: Integer; Value: Byte): Boolean;
var
  I: Integer;
begin
  Result := True;
  for I := 0 to Size - 1 do
    if P[I] <> Value then
      Exit(False);
end;

var
  Blocks, Bytes: Integer;
  P, Q: PByte;
  Status: TDllHeapStatus;
begin
  Blocks := DllGetAllocMemCount;
  Bytes := DllGetAllocMemSize;

  P := DllSysGetMem(100);
  Check(P <> nil, 'SysGetMem(100) gives a block');
  FillChar(P^, 100, $5A);
  Check((DllGetAllocMemCount = Blocks + 1) and (DllGetAllocMemSize = Bytes + 100),
    'GetAllocMemCount and GetAllocMemSize count it');
  P := DllSysReallocMem(P, 5000);
  Check((P <> nil) and AllAre(P, 100, $5A), 'SysReallocMem(5000) keeps the content');
  Check(DllGetAllocMemSize = Bytes + 5000, 'GetAllocMemSize follows the new size');
  Status := DllGetHeapStatus;
  Check(Status.TotalAllocated = Cardinal(DllGetAllocMemSize), 'GetHeapStatus.TotalAllocated is GetAllocMemSize');
  Check((Status.TotalAddrSpace = Status.TotalUncommitted + Status.TotalCommitted) and
    (Status.TotalCommitted = Status.TotalAllocated + Status.TotalFree + Status.Overhead) and
    (Status.TotalFree = Status.FreeSmall + Status.FreeBig + Status.Unused) and (Status.HeapErrorCode = 0),
    'GetHeapStatus: the sums hold, no error');
  Check(DllSysRegisterExpectedMemoryLeak(P), 'SysRegisterExpectedMemoryLeak: True');
  Check(DllSysUnregisterExpectedMemoryLeak(P), 'SysUnregisterExpectedMemoryLeak of a noted block: True');
  Check(not DllSysUnregisterExpectedMemoryLeak(P), 'SysUnregisterExpectedMemoryLeak again: False');
  Check(DllSysFreeMem(P) = 0, 'SysFreeMem answers 0');
  Check((DllGetAllocMemCount = Blocks) and (DllGetAllocMemSize = Bytes), 'the counts are back');

  P := DllSysGetMem(64);
  FillChar(P^, 64, $FF);
  DllSysFreeMem(P);
  Q := DllSysAllocMem(64);
  Check((Q <> nil) and AllAre(Q, 64, 0), 'SysAllocMem(64) gives a zeroed block');
  DllSysFreeMem(Q);

  P := DllGetMemory(10);
  Check((P <> nil) and (DllGetAllocMemCount = Blocks + 1), 'GetMemory(10) gives a counted block');
  P[9] := 7;
  P := DllReallocMemory(P, 20);
  Check((P <> nil) and (P[9] = 7) and (DllGetAllocMemSize = Bytes + 20), 'ReallocMemory(20) keeps the content');
  Check(DllFreeMemory(P) = 0, 'FreeMemory answers 0');
  Check(DllFreeMemory(nil) = 0, 'FreeMemory(nil) answers 0');
  Check(DllGetMemory(0) = nil, 'GetMemory(0) gives nil');

  DllHeapAddRef;
  DllDumpBlocks;
  DllHeapRelease;
  Check((DllGetAllocMemCount = Blocks) and (DllGetAllocMemSize = Bytes),
    'HeapAddRef, DumpBlocks and HeapRelease return and leave the counts');

  WriteLn(Passed, ' passed, ', Failed, ' failed');
  if Failed <> 0 then
    Halt(1);
end.
