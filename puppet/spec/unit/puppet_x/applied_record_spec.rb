# frozen_string_literal: true

require 'spec_helper'
require 'json'
require 'tmpdir'
require 'timeout'
require 'puppet_x/cvclientcfg/applied_record'

describe PuppetX::Cvclientcfg::AppliedRecord do
  around(:each) do |example|
    Dir.mktmpdir do |folder|
      File.chmod(0o700, folder)
      @folder = folder
      example.run
    end
  end

  let(:path) { File.join(@folder, 'state', 'applied.json') }
  let(:record) { described_class.new(path) }
  let(:declaration) { [{ 'position' => 1, 'key' => 'FILESYSTEM', 'shown' => 'FILESYSTEM', 'value' => 'STANDARD', 'does' => 'enables' }] }
  let(:another_user) { 65_534 }

  def place(text, mode: 0o600)
    FileUtils.mkdir_p(File.dirname(path), mode: 0o700)
    File.write(path, text)
    File.chmod(mode, path)
  end

  def refused(pattern)
    before = File.lstat(path).then { |stat| [stat.mode, stat.size, stat.file? ? File.read(path) : nil] } if File.exist?(path) || File.symlink?(path)
    expect { Timeout.timeout(5) { record.read } }.to raise_error(PuppetX::Cvclientcfg::AppliedFileError, pattern)
    after = File.lstat(path).then { |stat| [stat.mode, stat.size, stat.file? ? File.read(path) : nil] } if before
    expect(after).to eq(before)
  end

  it 'reads nothing where there is no file and no folder' do
    expect(record.read).to be_nil
  end

  it "reads nothing where the record's folder is missing, whatever its parent holds under the record's name" do
    File.write(File.join(@folder, 'applied.json'), JSON.dump('format' => 2, 'declaration' => declaration, 'password' => nil))
    File.chmod(0o600, File.join(@folder, 'applied.json'))
    expect(record.read).to be_nil
  end

  it 'writes a record it reads back, closed to all but its owner whatever the umask' do
    old = File.umask(0)
    begin
      deep = described_class.new(File.join(@folder, 'a', 'b', 'applied.json'))
      deep.write(declaration, nil)
      expect(deep.read).to eq('format' => 2, 'declaration' => declaration, 'password' => nil)
      expect(['a', 'a/b', 'a/b/applied.json'].map { |path| File.stat(File.join(@folder, path)).mode & 0o7777 }).to eq([0o700, 0o700, 0o600])
      expect(Dir.children(File.join(@folder, 'a', 'b'))).to eq(['applied.json'])
    ensure
      File.umask(old)
    end
  end

  it "reads the collection's record, serialised its way" do
    entry = { 'hash' => Base64.strict_encode64('h' * 32), 'p' => 1, 'r' => 8, 'n' => 16_384, 'salt' => Base64.strict_encode64('s' * 16), 'kdf' => 'scrypt' }
    place(JSON.dump('password' => entry, 'declaration' => declaration, 'format' => 2))
    expect(record.read['declaration']).to eq(declaration)
  end

  it 'counts an older record as nothing applied, and replaces it' do
    place(JSON.dump('format' => 1, 'declaration' => ['record 1: FILESYSTEM=STANDARD']))
    expect(record.read).to be_nil
    record.write(declaration, nil)
    expect(record.read['format']).to eq(2)
  end

  {
    'JSON of another shape' => '{"log-level": "info"}',
    'another format' => '{"format": 3, "declaration": []}',
    'a format that is no whole number' => '{"format": 2.0, "declaration": []}',
    'a format that is true' => '{"format": true, "declaration": []}',
    'a declaration that is no list' => '{"format": 2, "declaration": "x"}',
    'a list' => '[]',
    'no JSON' => 'format=2',
    'text that is no UTF-8' => "{\"format\": 2, \"declaration\": [\"\xff\"]}",
  }.each do |what, text|
    it "leaves a file of #{what} as it is" do
      place(text, mode: 0o644)
      refused(%r{applied_file #{Regexp.escape(path)} is not a record of cvclientcfg})
    end
  end

  it 'refuses a FIFO at once' do
    FileUtils.mkdir_p(File.dirname(path), mode: 0o700)
    File.mkfifo(path, 0o600)
    refused(%r{is no regular file})
  end

  it 'refuses a folder' do
    FileUtils.mkdir_p(path, mode: 0o700)
    refused(%r{is no regular file})
  end

  ['a record', 'a folder'].each do |target|
    it "refuses a symbolic link to #{target}" do
      FileUtils.mkdir_p(File.dirname(path), mode: 0o700)
      aim = File.join(@folder, 'aim')
      target == 'a folder' ? Dir.mkdir(aim, 0o700) : File.write(aim, JSON.dump('format' => 2, 'declaration' => []))
      File.symlink(aim, path)
      refused(%r{is a symbolic link})
    end
  end

  it 'follows a linked folder to the folder it names' do
    real = File.join(@folder, 'real')
    Dir.mkdir(real, 0o700)
    File.symlink(real, File.join(@folder, 'state'))
    record.write(declaration, nil)
    expect(File.exist?(File.join(real, 'applied.json'))).to be(true)
    expect(record.read['declaration']).to eq(declaration)
  end

  {
    0o664 => 'others can write it', 0o662 => 'others can write it', 0o644 => nil, 0o400 => nil
  }.each do |mode, refusal|
    it "#{refusal ? 'refuses' : 'trusts'} a record of mode #{format('%04o', mode)}" do
      place(JSON.dump('format' => 2, 'declaration' => declaration), mode: mode)
      refusal ? refused(%r{not trusted: #{refusal}}) : expect(record.read['declaration']).to(eq(declaration))
    end
  end

  {
    0o770 => 'can be written by others', 0o777 => 'can be written by others', 0o755 => nil, 0o1777 => nil
  }.each do |mode, refusal|
    it "#{refusal ? 'refuses' : 'trusts'} a folder of mode #{format('%04o', mode)} of root's or its own" do
      place(JSON.dump('format' => 2, 'declaration' => declaration))
      File.chmod(mode, File.dirname(path))
      refusal ? refused(%r{the folder #{Regexp.escape(File.dirname(path))} #{refusal}}) : expect(record.read).not_to(be_nil)
    end
  end

  it 'refuses a folder higher up that others can write, also before making folders in it' do
    File.chmod(0o777, @folder)
    expect { record.read }.to raise_error(PuppetX::Cvclientcfg::AppliedFileError, %r{the folder #{Regexp.escape(@folder)} can be written by others})
    expect { record.write(declaration, nil) }.to raise_error(PuppetX::Cvclientcfg::AppliedFileError, %r{can be written by others})
    expect(File.exist?(File.dirname(path))).to be(false)
  end

  context 'with another user at hand (as root)', if: Process.euid.zero? do
    # uid 1 too: next to root's 0, where an owner check off by one lets it in.
    [65_534, 1].each do |user|
      it "refuses the record of user #{user}" do
        place(JSON.dump('format' => 2, 'declaration' => declaration), mode: 0o600)
        File.chown(user, nil, path)
        refused(%r{not trusted: it belongs to another user})
      end

      it "refuses the folder of user #{user}" do
        place(JSON.dump('format' => 2, 'declaration' => declaration))
        File.chown(user, nil, File.dirname(path))
        refused(%r{the folder .* belongs to another user})
      end
    end

    it "refuses a sticky folder open to all that is another user's, not root's" do
      place(JSON.dump('format' => 2, 'declaration' => declaration))
      File.chmod(0o1777, File.dirname(path))
      File.chown(another_user, nil, File.dirname(path))
      refused(%r{belongs to another user})
    end
  end

  it 'fails, and leaves nothing of its own, where a folder stands at the path' do
    FileUtils.mkdir_p(File.join(path, 'inside'), mode: 0o700)
    expect { record.write(declaration, nil) }.to raise_error(PuppetX::Cvclientcfg::AppliedFileError, %r{cannot write applied_file})
    expect { record.remove }.to raise_error(PuppetX::Cvclientcfg::AppliedFileError, %r{cannot remove applied_file})
    expect(Dir.children(File.dirname(path))).to eq(['applied.json'])
  end

  it 'removes the record, and a record that is not there' do
    record.write(declaration, nil)
    record.remove
    expect(File.exist?(path)).to be(false)
    expect { record.remove }.not_to raise_error
  end

  describe 'the lock' do
    it 'is a file of its own beside the record, 0600, held during the block' do
      lock = "#{path}.lock"
      record.locked do
        expect(File.stat(lock).mode & 0o7777).to eq(0o600)
        File.open(lock) { |other| expect(other.flock(File::LOCK_EX | File::LOCK_NB)).to be(false) }
      end
      File.open(lock) { |other| expect(other.flock(File::LOCK_EX | File::LOCK_NB)).to eq(0) }
    end

    it 'waits for a run that holds it' do
      FileUtils.mkdir_p(File.dirname(path), mode: 0o700)
      holder = File.open("#{path}.lock", File::RDWR | File::CREAT, 0o600)
      holder.flock(File::LOCK_EX)
      entered = Queue.new
      waiter = Thread.new { record.locked { entered << :in } }
      sleep 0.2
      expect(entered.empty?).to be(true)
      holder.close
      expect(Timeout.timeout(5) { entered.pop }).to eq(:in)
      waiter.join
    end

    it 'refuses a lock that others can write' do
      FileUtils.mkdir_p(File.dirname(path), mode: 0o700)
      File.write("#{path}.lock", '')
      File.chmod(0o666, "#{path}.lock")
      expect { record.locked {} }.to raise_error(PuppetX::Cvclientcfg::AppliedFileError, %r{the lock .* is not trusted})
    end

    it 'refuses a lock that is a symbolic link' do
      FileUtils.mkdir_p(File.dirname(path), mode: 0o700)
      File.symlink(File.join(@folder, 'elsewhere'), "#{path}.lock")
      expect { record.locked {} }.to raise_error(PuppetX::Cvclientcfg::AppliedFileError, %r{cannot open the lock})
      expect(File.exist?(File.join(@folder, 'elsewhere'))).to be(false)
    end
  end
end
