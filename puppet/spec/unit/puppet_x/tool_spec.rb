# frozen_string_literal: true

require 'spec_helper'
require 'json'
require 'tmpdir'
require 'timeout'
require 'puppet_x/cvclientcfg/secret'
require 'puppet_x/cvclientcfg/tool'

# The plumbing, against a program that tells what it was given: its
# arguments, its open descriptors, its standard input and what descriptor 3
# holds.
describe PuppetX::Cvclientcfg::Tool, needs_utf8_tool: false do
  around(:each) do |example|
    Dir.mktmpdir { |folder| @folder = folder; example.run }
  end

  def program(name, body)
    path = File.join(@folder, name)
    File.write(path, "#!/usr/bin/python3\nimport json, os, sys\n#{body}\n")
    File.chmod(0o755, path)
    path
  end

  let(:reporter) do
    program('reporter', <<~PYTHON)
      def is_open(fd):
          try:
              os.fstat(fd)
              return True
          except OSError:
              return False
      fds = [fd for fd in range(256) if is_open(fd)]
      secret = os.read(3, 1 << 20).decode('latin-1') if 3 in fds else None
      stdin = sys.stdin.buffer.read().decode('latin-1')
      inodes = {str(fd): os.fstat(fd).st_ino for fd in fds if fd > 2}
      json.dump({"argv": sys.argv[1:], "fds": fds, "stdin": stdin, "secret": secret, "inodes": inodes}, sys.stdout)
      sys.stderr.write("a line for people\\n")
    PYTHON
  end

  it 'hands the password over on descriptor 3, and no other descriptor of this process' do
    keep_open = File.open(__FILE__) # a descriptor the tool must not inherit
    answer = described_class.run(reporter, ['check', '--records', '-'], "A=1\n".b, secret: "pass;w|rd\n".b)
    keep_open.close
    expect(answer.exit_status).to eq(0)
    expect(answer.json).to eq('argv' => ['--json', 'check', '--records', '-', '--password-file', '/dev/fd/3'],
                              'fds' => [0, 1, 2, 3], 'stdin' => "A=1\n", 'secret' => "pass;w|rd\n",
                              'inodes' => { '3' => answer.json['inodes']['3'] })
    expect(answer.errors).to eq("a line for people\n")
  end

  it 'hands the lock over on descriptor 4, so that the tool holds it for as long as it lives' do
    File.open(File.join(@folder, 'lock'), File::RDWR | File::CREAT, 0o600) do |lock|
      lock.flock(File::LOCK_EX)
      answer = described_class.run(reporter, ['configure'], ''.b, secret: 'p'.b, lock: lock)
      expect(answer.json['fds']).to eq([0, 1, 2, 3, 4])
      expect(answer.json['inodes']['4']).to eq(lock.stat.ino)
    end
  end

  it 'opens no pipe for the password without one' do
    answer = described_class.run(reporter, ['uids'], ''.b)
    expect(answer.json.values_at('argv', 'fds', 'secret')).to eq([['--json', 'uids'], [0, 1, 2], nil])
  end

  it 'closes both ends of the password pipe when the tool cannot start' do
    password_pipe = nil # the first pipe made: the password's, before Open3 makes its own
    allow(IO).to receive(:pipe).and_wrap_original { |make, *arguments| make.call(*arguments).tap { |pair| password_pipe ||= pair } }
    expect { described_class.run(File.join(@folder, 'missing'), ['check'], ''.b, secret: 'p'.b) }
      .to raise_error(PuppetX::Cvclientcfg::ToolError, %r{cannot run})
    expect(password_pipe.map(&:closed?)).to eq([true, true])
  end

  it 'ends when the tool reads neither input, whatever their size' do
    quitter = program('quitter', 'print("{}")')
    answer = Timeout.timeout(5) do
      described_class.run(quitter, ['configure'], 'x'.b * (1 << 20), secret: 'p'.b * (PuppetX::Cvclientcfg::Secret::MAXIMUM_BYTES + 2))
    end
    expect(answer.json).to eq({})
  end

  {
    'no JSON' => ['sys.stderr.write("cvclientcfg: out of memory\\n"); sys.exit(6)', %r{gave no JSON answer \(exit status 6\): cvclientcfg: out of memory}],
    'JSON that is no object' => ['print("[]")', %r{gave no JSON answer \(exit status 0\)\z}],
  }.each do |what, (body, message)|
    it "fails on an answer of #{what}" do
      expect { described_class.run(program('bad', body), ['check'], ''.b) }.to raise_error(PuppetX::Cvclientcfg::ToolError, message)
    end
  end

  describe 'utf8?' do
    it 'tells a tool that takes --utf-8, as its help says, from one that does not' do
      expect(described_class.utf8?(program('new', 'print("  --utf-8  every input is UTF-8")'))).to be(true)
      expect(described_class.utf8?(program('old', 'print("  --json  print one JSON object")'))).to be(false)
      expect(described_class.utf8?(File.join(@folder, 'missing'))).to be(false)
    end
  end

  describe 'locate' do
    it 'takes a path as given, and looks a name up on PATH' do
      expect(described_class.locate(reporter)).to eq(reporter)
      path = ENV['PATH']
      ENV['PATH'] = "/nonexistent:#{@folder}"
      expect(described_class.locate('reporter')).to eq(reporter)
    ensure
      ENV['PATH'] = path
    end

    [
      ['cvclientcfg-missing', %r{\Athe cvclientcfg tool \(cvclientcfg-missing\) is not on this host's PATH: install the package cvclientcfg \(the class cvclientcfg::install does\)\z}],
      ['/nonexistent/cvclientcfg', %r{\Athe cvclientcfg tool /nonexistent/cvclientcfg is no executable file: install the package cvclientcfg}],
    ].each do |executable, message|
      it "names the package and the class when #{executable} is missing" do
        expect { described_class.locate(executable) }.to raise_error(PuppetX::Cvclientcfg::ToolError, message)
      end
    end

    it 'refuses a file that is not executable' do
      plain = File.join(@folder, 'plain')
      File.write(plain, '')
      expect { described_class.locate(plain) }.to raise_error(PuppetX::Cvclientcfg::ToolError, %r{is no executable file})
    end
  end
end
